// Splitting of ";"-separated name lists.
#include "engine/components/framework/names.h"

namespace orlo::engine {

// Cuts a list at each ";" in one pass, keeping order and duplicates: "A; B;;" gives "A" and "B".
std::vector<std::string> SplitNames(std::string_view list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // After the last name, start is one past the size, which ends the loop; an empty list runs
    // once and adds nothing.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view name = list.substr(start, end - start);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

}  // namespace orlo::engine
