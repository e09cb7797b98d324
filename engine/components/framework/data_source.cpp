// Data sources, data links and the master link.
#include "engine/components/framework/data_source.h"

#include <algorithm>

#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"

namespace orlo::engine {

// ---- TDataSource ----

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// Each SetDataSource(nullptr) makes the link erase itself from dataLinks_, which is what ends the
// loop. The dataset is left afterwards, when no link remains to be told.
TDataSource::~TDataSource() {
    while (!dataLinks_.empty()) dataLinks_.back()->SetDataSource(nullptr);
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_ != nullptr) {
        auto& sources = dataSet_->dataSources_;
        // The source leaves the old list before UpdateBufferCount runs, so its links no longer
        // count towards the old dataset's window.
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
        RemoveFreeNotification(dataSet_);
        dataSet_->UpdateBufferCount();
    }
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) {
        dataSet_->dataSources_.push_back(this);
        FreeNotification(dataSet_);
        dataSet_->UpdateBufferCount();
    }
    // Sent last, because the links read State() and DataSet() back from this source and must find
    // the new dataset there.
    NotifyLinks(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool value) {
    enabled_ = value;
    NotifyLinks(deUpdateState, 0);
}

TDataSetState TDataSource::State() const {
    return dataSet_ != nullptr && enabled_ ? dataSet_->State() : dsInactive;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == dataSet_) {
        // The dataset is going away, so the pointer is simply dropped; SetDataSet(nullptr) would
        // still call into it.
        dataSet_ = nullptr;
        NotifyLinks(deUpdateState, 0);
    }
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
    // State events pass even while the source is disabled, since the links ask State() themselves
    // and then see dsInactive.
    if (event == deUpdateState) {
        NotifyLinks(event, info);
        if (State() != lastState_) {
            // Stored before the handler runs, so a state event raised inside the handler is
            // compared with the new state and one change is not reported twice.
            lastState_ = State();
            if (OnStateChange && dataSet_ != nullptr) OnStateChange(*dataSet_);
        }
        return;
    }
    if (!enabled_) return;
    NotifyLinks(event, info);
    if (OnDataChange && (event == deFieldChange || event == deRecordChange ||
                         event == deDataSetChange || event == deDataSetScroll)) {
        // info holds a field pointer for deFieldChange; for the other three events the handler
        // gets null, meaning no single field.
        OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
    }
}

void TDataSource::NotifyLinks(TDataEvent event, std::intptr_t info) {
    // Walks a copy, because a link's handler may attach or detach links, and that would invalidate
    // iterators into dataLinks_.
    for (TDataLink* link : std::vector<TDataLink*>(dataLinks_)) link->DataEvent(event, info);
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
    // By now the derived part is gone, so callbacks triggered here reach TDataLink's own empty
    // versions and not an override.
    SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
    if (dataSource_ == dataSource) return;
    if (dataSource_ != nullptr) {
        auto& links = dataSource_->dataLinks_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        if (TDataSet* dataSet = dataSource_->DataSet()) dataSet->UpdateBufferCount();
    }
    dataSource_ = dataSource;
    if (dataSource_ != nullptr) {
        dataSource_->dataLinks_.push_back(this);
        if (TDataSet* dataSet = dataSource_->DataSet()) dataSet->UpdateBufferCount();
    }
    // Runs after both lists are settled; ActiveChanged and EditingChanged follow only if the new
    // source's state differs from the flags kept here.
    UpdateState();
}

TDataSet* TDataLink::DataSet() const {
    return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr;
}

void TDataLink::SetBufferCount(std::int32_t value) {
    value = std::max(value, 1);
    if (value == bufferCount_) return;
    bufferCount_ = value;
    if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
    UpdateRange();
}

std::int32_t TDataLink::RecordCount() const {
    TDataSet* dataSet = DataSet();
    if (!active_ || dataSet == nullptr) return 0;
    // With 10 records in the dataset's window, firstRecord_ 4 and bufferCount_ 5, 6 records remain
    // from the link's start and the result is 5.
    return std::clamp(dataSet->WindowRecordCount() - firstRecord_, 0, bufferCount_);
}

std::int32_t TDataLink::ActiveRecord() const {
    TDataSet* dataSet = DataSet();
    if (!active_ || dataSet == nullptr) return 0;
    return dataSet->ActiveRecord() - firstRecord_;
}

void TDataLink::SetActiveRecord(std::int32_t value) {
    TDataSet* dataSet = DataSet();
    if (!active_ || dataSet == nullptr) return;
    const std::int32_t index = firstRecord_ + value;
    // The reverse of ActiveRecord: with firstRecord_ 4, value 3 selects window index 7. An index
    // outside the filled window is ignored.
    if (index >= 0 && index < dataSet->WindowRecordCount()) dataSet->activeRecord_ = index;
}

bool TDataLink::Edit() {
    TDataSet* dataSet = DataSet();
    // The result is not taken from this call: the dataset's state change comes back through
    // DataEvent, and UpdateState sets editing_.
    if (!editing_ && active_ && dataSet != nullptr) dataSet->Edit();
    return editing_;
}

void TDataLink::UpdateRecord() {
    // While set, field and record changes caused by UpdateData are not echoed to RecordChanged. It
    // must be reset on an exception too, or the link would stay deaf to them.
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::SetActive(bool value) {
    if (active_ == value) return;
    active_ = value;
    firstRecord_ = 0;
    ActiveChanged();
}

void TDataLink::UpdateState() {
    const TDataSetState state = dataSource_ != nullptr ? dataSource_->State() : dsInactive;
    // dsOpening still counts as inactive, so ActiveChanged waits until opening is over. It also
    // runs before EditingChanged.
    SetActive(state != dsInactive && state != dsOpening);
    const bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

// With bufferCount_ 5, a dataset window of 10 and active record 7, low is 3 and high is 5: a
// firstRecord_ of 0 moves to 3, while 4 stays, so the window shifts no further than needed.
void TDataLink::UpdateRange() {
    TDataSet* dataSet = DataSet();
    if (dataSet == nullptr) return;
    // The active record stays inside the link's window, which stays inside the dataset's.
    const std::int32_t low = std::max(dataSet->ActiveRecord() - bufferCount_ + 1, 0);
    const std::int32_t high =
        std::min(std::max(dataSet->BufferCount() - bufferCount_, 0), dataSet->ActiveRecord());
    // std::clamp is undefined when its lower bound exceeds the upper one, hence the max around
    // high.
    firstRecord_ = std::clamp(firstRecord_, low, std::max(low, high));
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
    // Handled before the active_ test, as this is the event that turns an inactive link active.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_) return;
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
            break;
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange: {
            const std::int32_t before = firstRecord_;
            // The window is moved first so that the handlers below read RecordCount and
            // ActiveRecord against the new position.
            UpdateRange();
            if (event == deDataSetScroll) {
                DataSetScrolled(before - firstRecord_);
            } else if (event == deLayoutChange) {
                LayoutChanged();
            } else {
                DataSetChanged();
            }
            break;
        }
        case deUpdateRecord:
            UpdateRecord();
            break;
        case deCheckBrowseMode:
            CheckBrowseMode();
            break;
        case deFocusControl:
            FocusControl(reinterpret_cast<TField*>(info));
            break;
        default:
            break;
    }
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(const std::string& value) {
    if (fieldNames_ == value) return;
    fieldNames_ = value;
    ResolveFields();
    ActiveChanged();
}

void TMasterDataLink::ResolveFields() {
    fields_.clear();
    TDataSet* dataSet = DataSet();
    // On an inactive link the names are just kept; ActiveChanged resolves them once the master
    // opens.
    if (!Active() || dataSet == nullptr) return;
    for (const std::string& name : SplitNames(fieldNames_)) {
        fields_.push_back(&dataSet->FieldByName(name));
    }
}

// Also runs when the master closes, where ResolveFields leaves fields_ empty and no pointers to
// the master's fields are kept. The detail is told only while it is active itself.
void TMasterDataLink::ActiveChanged() {
    ResolveFields();
    if (detail_ == nullptr || !detail_->GetActive()) return;
    if (Active()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (detail_ != nullptr && detail_->GetActive()) detail_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() {
    // A new layout may bring other field objects, so the names are resolved again and the detail
    // refreshed as on activation.
    ActiveChanged();
}

void TMasterDataLink::RecordChanged(TField* field) {
    if (detail_ == nullptr || !detail_->GetActive() || !OnMasterChange) return;
    // Null means the whole record may differ. Scrolling the master arrives this way, through
    // DataSetScrolled, DataSetChanged and RecordChanged(nullptr).
    if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) {
        OnMasterChange();
    }
}

}  // namespace orlo::engine
