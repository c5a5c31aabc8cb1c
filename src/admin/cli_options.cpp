/*
 * Sorts the words of one command, in a single pass, into option values, switches and operands. The
 * caller names the options it accepts, calls parse() first and reads the results only when that
 * returned true, since an error leaves the words before it already stored. A repeated option keeps
 * its last value.
 */
#include "admin/cli_options.h"

#include "admin/cli_session.h"

namespace qavo {

bool CliOptions::parse(const std::vector<std::string>& words, const std::set<std::string>& valued,
                       const std::set<std::string>& switches) {
    bool options_end = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!options_end && word == "--") {
            options_end = true;
            continue;
        }
        if (options_end || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            operands_.push_back(word);
            continue;
        }
        std::size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        if (valued.count(name) != 0) {
            // Only the first '=' splits, so "--name=a=b" gives "a=b" and "--name=" an empty value
            // that has() still reports.
            if (equals != std::string::npos) {
                values_[name] = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                // The next word is taken whatever it looks like, even one starting with "--".
                values_[name] = words[++i];
            } else {
                print_error("qavo admin: " + name + " needs a value");
                return false;
            }
        } else if (switches.count(name) != 0 && equals == std::string::npos) {
            switches_.insert(name);
        } else {
            print_error("qavo admin: unknown option " + word);
            return false;
        }
    }
    return true;
}

}  // namespace qavo
