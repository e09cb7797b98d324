// TZEMSessionDataSet: what sessions and database components need of a dataset component
// that works through them (the dataset component implements it): its session name, and
// closing it when its database closes. A query also unprepares when it closes.
#pragma once

#include <string>

namespace orlo::engine {

class TZEMSessionDataSet {
  public:
    virtual ~TZEMSessionDataSet() = default;

    virtual const std::string& GetSessionName() const = 0;
    virtual void SetSessionName(const std::string& name) = 0;
    // Closes the dataset; it leaves its database's list of datasets as it closes.
    virtual void CloseDataSet() = 0;
    virtual bool IsQuery() const { return false; }
};

}  // namespace orlo::engine
