// TZEMBaseSession: the storage engine's side of one connection of a database component to
// one database: its settings, the session id that the database object hands out, the
// explicit-transaction flag and the per-session named objects (the last value each
// auto-increment column gave to this session). A session is used by one thread at a
// time; its named-object list has no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orlo::engine {

class TZEMSessionNamedObject {
  public:
    TZEMSessionNamedObject(std::int32_t objectId, std::string name)
        : ObjectID(objectId), Name(std::move(name)) {}
    virtual ~TZEMSessionNamedObject() = default;

    std::int32_t ObjectID;
    std::string Name;  // empty when made by number
};

// The last auto-increment value that the column ObjectID gave, or was set to, here.
class TZEMSessionNamedObjectSequenceValue : public TZEMSessionNamedObject {
  public:
    TZEMSessionNamedObjectSequenceValue(std::int32_t objectId, std::int64_t value)
        : TZEMSessionNamedObject(objectId, std::string()), Value(value) {}

    std::int64_t Value;
};

class TZEMBaseSession {
  public:
    TZEMBaseSession() = default;
    virtual ~TZEMBaseSession() = default;
    TZEMBaseSession(const TZEMBaseSession&) = delete;
    TZEMBaseSession& operator=(const TZEMBaseSession&) = delete;

    // A database object is attached.
    virtual bool GetConnected() const { return false; }
    // Attaches to (true) or detaches from (false) the database object.
    virtual void SetConnected(bool) {}
    virtual bool GetIgnorePageOwner() { return false; }
    virtual void SetIgnorePageOwner(bool) {}
    // Writes a new database file.
    virtual void CreateDatabase() {}
    // The table names of the database, and whether one exists (without regard to case).
    virtual void GetTableNames(std::vector<std::string>&) {}
    virtual bool TableExists(const std::string&) { return false; }
    // One level of explicit transaction: StartTransaction only raises InTransaction.
    virtual void StartTransaction() {}
    virtual void Commit(bool) {}
    // Undoes the session's changes of its explicit transaction.
    virtual void Rollback() = 0;
    virtual void Flush() {}

    // Stores a named object (the session owns it), replacing an earlier one of the same
    // ObjectID, or of the same name when its ObjectID is -1.
    virtual void AddNamedObject(std::unique_ptr<TZEMSessionNamedObject> object);
    // The first named object whose name equals name without regard to case, or nil.
    virtual TZEMSessionNamedObject* FindNamedObject(const std::string& name) const;
    // The first named object with that ObjectID, or nil.
    virtual TZEMSessionNamedObject* FindNamedObjectByID(std::int32_t id) const;
    // Frees and removes the named object with that ObjectID, if any.
    virtual void DeleteNamedObject(std::int32_t id);

    std::string DatabaseName;
    std::string DatabaseFileName;
    // Given by the database object when the session attaches; -1 before.
    std::int32_t SessionID = -1;
    bool InTransaction = false;
    bool ReadOnly = false;
    bool Exclusive = false;
    std::vector<std::unique_ptr<TZEMSessionNamedObject>> NamedObjects;
    std::int32_t MaxConnections = 0;
    // Set when the file was found not cleanly closed.
    bool RepairNeeded = false;
    bool MultiUser = false;
    std::string SessionName;
};

}  // namespace orlo::engine
