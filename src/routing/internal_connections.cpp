/*
 * Matches each intern inflow number against the abstraction numbers of all elements and writes the
 * position of the fed element into a table shaped like the abstraction lists. The table starts at
 * 0 throughout, the inflow pass fills it, and a final pass looks for entries still 0, so an unfed
 * inflow is reported before an idle abstraction. Both passes leave through one helper that puts
 * code and text into the result.
 */
#include "routing/internal_connections.h"

#include <cstddef>

#include "core/error_codes.h"

namespace torva {

namespace {
constexpr const char* kLead =
    "\n ---> Error in connecting internal abstractions with internal inflows:\n";

std::string Where(int element, int code) {
  return "in routing description " + std::to_string(element) + " for TG " + std::to_string(code) +
         ":\n";
}
}  // namespace

ConnectionResult PairInternalInflows(const std::vector<ConnectionElement>& elements) {
  ConnectionResult result;
  for (const ConnectionElement& e : elements)
    result.connected_to.emplace_back(e.internal_abstractions.size(), 0);
  // The result is captured by reference, so a fault returns it with the pairings made up to then
  // still in connected_to.
  const auto fail = [&](int code, const std::string& text) {
    result.code = code;
    result.message = kLead + text;
    return result;
  };

  for (std::size_t r = 0; r < elements.size(); ++r) {
    const int r_number = static_cast<int>(r) + 1;
    for (int inflow : elements[r].intern_inflows) {
      bool found = false;
      // The scan runs on after a match, because only a full pass shows a second abstraction naming
      // the same inflow: with 7 in the lists of elements 1 and 3, element 3 is the one reported.
      for (std::size_t e = 0; e < elements.size(); ++e) {
        const int e_number = static_cast<int>(e) + 1;
        const std::vector<int>& feeds = elements[e].internal_abstractions;
        for (std::size_t a = 0; a < feeds.size(); ++a) {
          if (feeds[a] != inflow) continue;
          if (found)
            return fail(kCodeInflowTwiceConnected,
                        Where(e_number, elements[e].code) + "Inflow " + std::to_string(inflow) +
                            " is already connected to an internal abstraction.\n"
                            "Each abstaction (AL-element) must be conencted to exactly one "
                            "internal inflow(ZL-element)\n");
          found = true;
          // Subbasin codes are compared, not positions, so two elements sharing a code count as
          // the same one.
          if (elements[e].code == elements[r].code)
            return fail(kCodeInflowSameElement,
                        "Abstraction AL " + std::to_string(feeds[a]) +
                            " from routing description " + std::to_string(e_number) +
                            " and inflow ZL " + std::to_string(inflow) +
                            " are both defined for the same routing-subbasin TG " +
                            std::to_string(elements[r].code) + ".\nthis is not allowed\n");
          // With abstractions {5} in element 1 and inflow 5 in element 2, connected_to[0][0]
          // becomes 2.
          result.connected_to[e][a] = r_number;
        }
      }
      if (!found)
        return fail(kCodeInflowUnfed, Where(r_number, elements[r].code) + "Internal Inflow ZL " +
                                          std::to_string(inflow) +
                                          " has no conenction to an internal abstraction.\n"
                                          "this is not allowed\n");
    }
  }

  for (std::size_t e = 0; e < elements.size(); ++e)
    for (std::size_t a = 0; a < elements[e].internal_abstractions.size(); ++a)
      if (result.connected_to[e][a] <= 0)
        return fail(kCodeAbstractionUnconnected,
                    Where(static_cast<int>(e) + 1, elements[e].code) + "Internal abstraction AL " +
                        std::to_string(elements[e].internal_abstractions[a]) +
                        " is not connected to any internal inflow.\n");
  return result;
}

}  // namespace torva
