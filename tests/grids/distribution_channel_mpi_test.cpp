// The paired exchange of soil columns on 1, 2 and 3 processes: every process
// sends a message to itself and to the next process and receives from
// itself and from the previous one; an empty message posts nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/diag_stream.h"
#include "grids/distribution.h"
#include "grids/distribution_channel.h"

namespace torva {
namespace {

TEST(SoilColumnExchange, MessagesReachTheirPartnersAndThemselves) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const int rank = par::Rank();
  const int size = par::Size();
  const int next = (rank + 1) % size;
  const int previous = (rank + size - 1) % size;
  // Process p sends p + 0.5 (3 values) to itself and 10 p + k (k = 0..4)
  // to the next process.
  std::vector<double> to_self(3, rank + 0.5);
  std::vector<double> to_next(5);
  for (int k = 0; k < 5; ++k) to_next[std::size_t(k)] = 10.0 * rank + k;
  std::vector<double> from_self(3, -1.0), from_previous(5, -1.0);
  double untouched = 7.0;
  std::vector<par::DoubleMessage> sends = {
      {to_self.data(), 3, rank}, {to_next.data(), 5, next}, {&untouched, 0, next}};
  std::vector<par::DoubleMessage> receives = {
      {from_self.data(), 3, rank}, {from_previous.data(), 5, previous}, {&untouched, 0, previous}};
  if (size == 1) {
    // One message per partner and direction: with one process the two
    // sends to itself become one.
    sends.erase(sends.begin());
    receives.erase(receives.begin());
    par::ExchangeMessages(diag, sends, receives);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(from_previous[std::size_t(k)], k);
    EXPECT_EQ(untouched, 7.0);
    return;
  }
  par::ExchangeMessages(diag, sends, receives);
  for (double v : from_self) EXPECT_EQ(v, rank + 0.5);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(from_previous[std::size_t(k)], 10.0 * previous + k);
  EXPECT_EQ(untouched, 7.0);
  EXPECT_EQ(screen.str(), "");
}

}  // namespace
}  // namespace torva
