// Record reduction and broadcasts on 1, 2 and 3 processes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"

namespace torva {
namespace {

// Record z of process p: fields (p + z, 10 p, 7 + p, 0.5 + p, 100 + z + p).
std::vector<double> Records(int rank, int n) {
  // The records lie flat, five doubles each, so field f of record z sits at 5 * z + f. The upper
  // bound n is included, which makes n + 1 records and 5 * (n + 1) elements.
  std::vector<double> v;
  for (int z = 0; z <= n; ++z)
    for (double f : {double(rank + z), 10.0 * rank, 7.0 + rank, 0.5 + rank, 100.0 + z + rank})
      v.push_back(f);
  return v;
}

TEST(RecordReduction, FieldFourIsSummedOnlyWhenAsked) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const int rank = par::Rank();
  const int size = par::Size();
  const double ranks = size * (size - 1) / 2.0;  // 0 + 1 + ... + (size - 1)
  for (bool sum4 : {false, true}) {
    // Built anew for each round, because the reduction overwrites process 0's records in place.
    std::vector<double> rec = Records(rank, 2);
    par::ReduceRecords(diag, rec.data(), 2, sum4);
    // Workers skip the checks but stay in the loop: the second reduction needs every process to
    // take part again.
    if (rank != 0) continue;
    for (int z = 0; z <= 2; ++z) {
      const double* r = &rec[static_cast<std::size_t>(5 * z)];
      EXPECT_EQ(r[0], ranks + size * z);
      EXPECT_EQ(r[1], 10.0 * ranks);
      EXPECT_EQ(r[2], 7.0);
      EXPECT_EQ(r[3], 0.5);
      // Summed, record 2 on 3 processes gives 3 * 102 + (0 + 1 + 2) = 309; not summed, process 0
      // keeps its own 102.
      EXPECT_EQ(r[4], sum4 ? size * (100.0 + z) + ranks : 100.0 + z) << "sum4 " << sum4;
    }
  }
}

// Fields 0, 1 and 4 become process 0's values, in which the rank terms vanish. Fields 2 and 3 must
// survive the call: process 1 still holds 8 and 1.5 afterwards.
TEST(RecordBroadcast, FieldsTwoAndThreeStayEachProcesssOwn) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const int rank = par::Rank();
  std::vector<double> rec = Records(rank, 1);
  par::BroadcastRecords(diag, rec.data(), 1);
  for (int z = 0; z <= 1; ++z) {
    const double* r = &rec[static_cast<std::size_t>(5 * z)];
    EXPECT_EQ(r[0], double(z));
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(r[2], 7.0 + rank);
    EXPECT_EQ(r[3], 0.5 + rank);
    EXPECT_EQ(r[4], 100.0 + z);
  }
}

TEST(Broadcast, NumbersAndTextOfProcessZeroReachEveryone) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const int rank = par::Rank();
  std::vector<int> ints = {rank, 2 * rank + 1};
  // 10000000000 does not fit in 32 bits, so a transfer through a narrower integer type would
  // change it.
  std::vector<long> longs = {10000000000L * (rank + 1)};
  std::vector<double> doubles = {0.5 + rank, -1.25 * rank, 3.0};
  // The workers start with a text of another length, one x on process 1 and two on process 2, so
  // the length has to travel along with the ten characters.
  std::string text = rank == 0 ? std::string("MPIRegions") : std::string(rank, 'x');
  par::Broadcast(diag, std::span<int>(ints));
  par::Broadcast(diag, std::span<long>(longs));
  par::Broadcast(diag, std::span<double>(doubles));
  par::Broadcast(diag, text);
  EXPECT_EQ(ints, (std::vector<int>{0, 1}));
  EXPECT_EQ(longs, (std::vector<long>{10000000000L}));
  EXPECT_EQ(doubles, (std::vector<double>{0.5, 0.0, 3.0}));
  EXPECT_EQ(text, "MPIRegions");
}

TEST(Gather, NumbersOfEveryLengthReachProcessZeroInProcessOrder) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const int rank = par::Rank();
  // Nothing from process 0; from process p: -0.0, then 10 p + 1 .. 10 p + p,
  // then a NaN.
  const auto values = [](int p) {
    // The lengths differ by process: process 1 sends -0.0, 11, NaN and process 2 sends -0.0, 21,
    // 22, NaN.
    std::vector<double> v;
    if (p == 0) return v;
    v.push_back(-0.0);
    for (int i = 1; i <= p; ++i) v.push_back(10.0 * p + i);
    v.push_back(std::numeric_limits<double>::quiet_NaN());
    return v;
  };
  const std::vector<std::vector<double>> gathered = par::GatherDoublesToRoot(diag, values(rank));
  if (rank != 0) {
    EXPECT_TRUE(gathered.empty());
    return;
  }
  ASSERT_EQ(gathered.size(), static_cast<std::size_t>(par::Size()));
  EXPECT_TRUE(gathered[0].empty());
  for (int p = 1; p < par::Size(); ++p) {
    SCOPED_TRACE(p);
    const std::vector<double> expected = values(p);
    const std::vector<double>& got = gathered[static_cast<std::size_t>(p)];
    // Must stop the test on a mismatch, since front() and back() below need a vector that is not
    // empty.
    ASSERT_EQ(got.size(), expected.size());
    // Equality cannot check the two ends: -0.0 compares equal to 0.0, and a NaN is unequal even to
    // itself. The sign bit and isnan are tested instead, and the loop covers only the elements in
    // between.
    EXPECT_TRUE(std::signbit(got.front()));
    EXPECT_TRUE(std::isnan(got.back()));
    for (std::size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
  }
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

TEST(RecordAllReduce, EveryProcessGetsTheMaximaAndTheCountSums) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const int rank = par::Rank();
  const int size = par::Size();
  const double ranks = size * (size - 1) / 2.0;

  // Maxima element by element: process p holds (p, 5 - p, 2).
  std::vector<double> values{double(rank), 5.0 - rank, 2.0};
  par::AllReduceMax(diag, values);
  // The first maximum comes from the last process and the second from process 0, so with several
  // processes no single input vector equals the result.
  EXPECT_EQ(values, (std::vector<double>{size - 1.0, 5.0, 2.0}));

  // Counts and weight sums are summed on every process, the value sums
  // cleared; with one process nothing is combined.
  std::vector<double> rec = Records(rank, 2);
  par::AllReduceCountRecords(diag, rec);
  for (int z = 0; z <= 2; ++z) {
    const double* r = &rec[static_cast<std::size_t>(5 * z)];
    EXPECT_EQ(r[0], ranks + size * z);
    EXPECT_EQ(r[1], size > 1 ? 0.0 : 10.0 * rank);
    EXPECT_EQ(r[4], size * (100.0 + z) + ranks);
  }
}

}  // namespace
}  // namespace torva
