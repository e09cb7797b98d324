// The console report of Google Benchmark, followed by the ratios that each benchmark
// program prints between the median times of its runs. A run is named "function" or
// "function/args"; a name without args also finds the first run of that function with args.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace orlo::bench {

class MedianRatioReporter : public benchmark::ConsoleReporter {
  public:
    enum class Clock { kWall, kCpu };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            wall_[name] = run.GetAdjustedRealTime();
            cpu_[name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        PrintRatios();
    }

  protected:
    virtual void PrintRatios() = 0;

    // The median time of the named run; 0 when it did not run.
    double Median(const std::string& name, Clock clock = Clock::kWall) const {
        const std::map<std::string, double>& medians = clock == Clock::kWall ? wall_ : cpu_;
        if (const auto exact = medians.find(name); exact != medians.end()) return exact->second;
        const auto first = medians.lower_bound(name + "/");
        if (first != medians.end() && first->first.rfind(name + "/", 0) == 0) return first->second;
        return 0.0;
    }

    // a / b of the medians; 0 when b did not run.
    double Ratio(const std::string& a, const std::string& b, Clock clock = Clock::kWall) const {
        const double below = Median(b, clock);
        return below > 0 ? Median(a, clock) / below : 0.0;
    }

  private:
    std::map<std::string, double> wall_, cpu_;
};

}  // namespace orlo::bench
