// One operator action or session event as one transaction of the console's database:
// its writes reach the file together, committed with a flush, or not at all.
// (1) Changes nest: a change begun while another runs joins it, and only the outermost
//     one commits, so an action made of smaller actions is still written whole.
// (2) A change that ends without Commit (an exception passed through it) rolls its
//     transaction back, when it is the one that began it.
#pragma once

namespace orlo::engine {
class TZEMDatabase;
}

namespace orlo::console {

class DataChange {
  public:
    explicit DataChange(engine::TZEMDatabase& database);
    ~DataChange();
    DataChange(const DataChange&) = delete;
    DataChange& operator=(const DataChange&) = delete;

    // Commits with a flush when this change began the transaction; a joined change leaves
    // that to the outer one.
    void Commit();

  private:
    engine::TZEMDatabase& database_;
    bool owner_ = false;
    bool done_ = false;
};

// Runs the body as one change (see DataChange).
template <typename Body>
void AsOneChange(engine::TZEMDatabase& database, Body&& body) {
    DataChange change(database);
    body();
    change.Commit();
}

}  // namespace orlo::console
