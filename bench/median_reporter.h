// Console output as usual; also keeps each benchmark's median real time, by
// benchmark name (with its arguments, without the repetition suffix), in the
// benchmark's unit, so that main can print medians and their ratios.
#ifndef BENCH_MEDIAN_REPORTER_H
#define BENCH_MEDIAN_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
                medians[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median of a benchmark, or 0 if it did not run.
    double median(const std::string& name) const {
        auto found = medians.find(name);
        return found == medians.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> medians;
};

#endif
