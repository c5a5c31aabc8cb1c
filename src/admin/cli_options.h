// Command-line words of one `qavo admin` command: "--name VALUE" or
// "--name=VALUE" options, "--flag" switches and the remaining operands.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qavo {

class CliOptions {
public:
    // `valued` options take a value, `switches` do not. Anything else that
    // starts with "--" is an error (printed); "--" ends the options.
    bool parse(const std::vector<std::string>& words, const std::set<std::string>& valued,
               const std::set<std::string>& switches);

    bool has(const std::string& option) const { return values_.count(option) != 0; }
    const std::string& value(const std::string& option) const { return values_.at(option); }
    bool on(const std::string& option) const { return switches_.count(option) != 0; }
    const std::vector<std::string>& operands() const { return operands_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> switches_;
    std::vector<std::string> operands_;
};

}  // namespace qavo
