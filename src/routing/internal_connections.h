// The pairing of intern inflows (ZL items of mode "intern") with the internal
// abstractions (AL items of modes 3, 6 and 8) that feed them: every intern
// inflow must be fed by exactly one internal abstraction of another routing
// element, and every internal abstraction must feed an intern inflow. A pure
// check over the numbers of the network's elements in their order.
#pragma once

#include <string>
#include <vector>

namespace torva {

struct ConnectionElement {
  int code = 0;                            // subbasin code of the element (TG)
  std::vector<int> intern_inflows;         // numbers of its intern inflows, in item order
  std::vector<int> internal_abstractions;  // inflow number each internal abstraction feeds
};

struct ConnectionResult {
  int code = 0;         // 0, or the fault 300..303
  std::string message;  // the text after "FATAL: " of a fault
  // connected_to[e][a]: the element (1-based) whose inflow abstraction a of
  // element e + 1 feeds; 0 while it feeds none.
  std::vector<std::vector<int>> connected_to;
};

// Elements in network order (element 1 first). The first fault found ends
// the check.
ConnectionResult PairInternalInflows(const std::vector<ConnectionElement>& elements);

}  // namespace torva
