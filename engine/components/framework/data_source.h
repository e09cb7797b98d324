// TDataSource / TDataLink: the way controls and other datasets follow a dataset. A data
// source names one dataset and holds the links that watch it; each link sees a window of
// BufferCount records of the dataset's ring and is told of every state change, scroll and
// field change. TDetailDataLink and TMasterDataLink carry master-detail: the master link
// lives in the detail dataset and tells it when the master's record or fields change.
// Rules: (1) a link is in its source's list exactly while its DataSource is that source;
// (2) the dataset's window is as large as the largest BufferCount of its links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/framework/component.h"
#include "engine/components/framework/data_set.h"

namespace orlo::engine {

class TDataLink;

class TDataSource : public TComponent {
  public:
    explicit TDataSource(TComponent* owner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // The dataset's state, dsInactive when there is none or the source is disabled.
    TDataSetState State() const;
    const std::vector<TDataLink*>& DataLinks() const { return dataLinks_; }

    std::function<void(TDataSource&, TField*)> OnDataChange;
    TDataSetNotifyEvent OnStateChange;

  protected:
    void Notification(TComponent* component, TOperation operation) override;

  private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, std::intptr_t info);
    void NotifyLinks(TDataEvent event, std::intptr_t info);

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState lastState_ = dsInactive;
    std::vector<TDataLink*> dataLinks_;
};

class TDataLink {
  public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* dataSource);
    TDataSet* DataSet() const;
    // The source has an open dataset.
    bool Active() const { return active_; }
    std::int32_t BufferCount() const { return bufferCount_; }
    void SetBufferCount(std::int32_t value);
    // Records of the link's window (at most BufferCount), and the active one's index in it.
    std::int32_t RecordCount() const;
    std::int32_t ActiveRecord() const;
    // Moves the dataset's active record to the link's window index `value` (for a grid
    // reading row after row); the dataset's cursor is not moved.
    void SetActiveRecord(std::int32_t value);
    bool Editing() const { return editing_; }
    bool Edit();
    void UpdateRecord();

  protected:
    friend class TDataSource;
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(std::int32_t distance) {
        (void)distance;
        DataSetChanged();
    }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) { (void)field; }
    virtual void UpdateData() {}
    virtual void FocusControl(TField* field) { (void)field; }

  private:
    void DataEvent(TDataEvent event, std::intptr_t info);
    void SetActive(bool value);
    void UpdateState();
    void UpdateRange();

    TDataSource* dataSource_ = nullptr;
    std::int32_t bufferCount_ = 1;
    std::int32_t firstRecord_ = 0;
    bool active_ = false;
    bool editing_ = false;
    bool updating_ = false;
};

// A link whose owner is a dataset that follows the source's dataset.
class TDetailDataLink : public TDataLink {
  public:
    virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The link of a detail dataset to its master: FieldNames names the master's fields; when
// the master's record or one of those fields changes, OnMasterChange runs; when the master
// closes, OnMasterDisable.
class TMasterDataLink : public TDetailDataLink {
  public:
    explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

    TDataSet* DetailDataSet() const override { return detail_; }
    const std::string& FieldNames() const { return fieldNames_; }
    // ";"-separated master field names; raises "Field '%s' not found" on an active link.
    void SetFieldNames(const std::string& value);
    const std::vector<TField*>& Fields() const { return fields_; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

  protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;

  private:
    void ResolveFields();

    TDataSet* detail_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};

}  // namespace orlo::engine
