/*
 * Hands the owner grid's rows from process 0 to the workers, and turns the list of halo items a
 * process needs into the list it must send. For the rows, both ends derive range, length and tag
 * from the first and last rows, so these must agree on all processes. The halo lists travel in two
 * rounds, first the counts and then the items, with a wait after each.
 */
#include "grids/distribution_partition.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/distribution.h"
#include "grids/distribution_comm.h"

namespace torva::par {

namespace {

bool Shared() { return IsParallelBuild() && Size() > 1; }

// The rows a worker holds: its own rows and one more on each side.
void HeldRows(std::span<const int> first_rows, std::span<const int> last_rows, int q, int nrows,
              int& first, int& last) {
  // Rows 5 to 9 of a 10-row grid give 4 to 10. A first row below 1 marks a process without rows
  // and gives 1 to 0, an empty range that the loops skip.
  const auto i = static_cast<std::size_t>(q);
  first = first_rows[i] < 1 ? 1 : std::max(first_rows[i] - 1, 1);
  last = first_rows[i] < 1 ? 0 : std::min(last_rows[i] + 1, nrows);
}

}  // namespace

void SendRowsToWorkers(DiagStream& diag, int nrows, int ncols, std::span<const int> first_rows,
                       std::span<const int> last_rows, Matrix2& grid) {
  if (!Shared()) return;
  const auto size = static_cast<std::size_t>(Size());
  if (first_rows.size() < size || last_rows.size() < size)
    Fatal(diag, kCodePartition,
          "MPI-Regions: first and last rows of " + std::to_string(first_rows.size()) +
              " processes for " + std::to_string(size) + " processes");
  const int rank = Rank();
  // Process 0 runs over all workers, a worker only over itself, so each blocking send meets one
  // receive.
  for (int q = rank == 0 ? 1 : rank; q < (rank == 0 ? Size() : rank + 1); ++q) {
    int first = 0;
    int last = 0;
    HeldRows(first_rows, last_rows, q, nrows, first, last);
    for (int r = first; r <= last; ++r) {
      if (!grid.HasRow(r) || grid.last_col() < ncols)
        Fatal(diag, kCodePartition,
              "MPI-Regions: row " + std::to_string(r) + " of the owner grid is not held on" +
                  " process " + std::to_string(rank));
    }
    // Both ends arrive at the same empty range, so neither sends nor waits.
    if (last < first) continue;
    // The worker's rows travel as one message (tag: its first row), not one
    // each: every message waits for its receiver.
    const auto width = static_cast<std::size_t>(ncols);
    std::vector<double> rows(width * static_cast<std::size_t>(last - first + 1));
    const auto count = static_cast<long long>(rows.size());
    if (rank == 0) {
      for (int r = first; r <= last; ++r)
        std::copy_n(&grid[r][1], width, rows.data() + width * static_cast<std::size_t>(r - first));
      SendDoubles(diag, rows.data(), count, q, first);
    } else {
      ReceiveDoubles(diag, rows.data(), count, 0, first);
      for (int r = first; r <= last; ++r)
        std::copy_n(rows.data() + width * static_cast<std::size_t>(r - first), width, &grid[r][1]);
    }
  }
}

// The asking must be mutual: a process listens only to the partners it asks itself, and the waits
// end only when each of them has sent its part. The result is empty in the serial build and with
// one process.
std::vector<HaloItem> ExchangeHaloRequests(DiagStream& diag,
                                           const std::vector<HaloItem>& receive_list) {
  std::vector<HaloItem> send_list;
#ifdef TORVA_MPI
  if (!Shared()) return send_list;
  const int rank = Rank();
  const int size = Size();
  std::vector<int> asked(static_cast<std::size_t>(size), 0);
  for (const HaloItem& h : receive_list) {
    CheckHaloPartner(diag, h, rank, size);
    ++asked[static_cast<std::size_t>(h.partner)];
  }
  std::vector<int> partners;
  for (int q = 0; q < size; ++q)
    if (asked[static_cast<std::size_t>(q)] > 0) partners.push_back(q);

  const MPI_Comm comm = ExchangeComm();
  std::vector<MPI_Request> requests;
  auto check = [&](int result, int code, const char* what) { CheckMpi(diag, result, code, what); };
  auto wait = [&]() {
    check(MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE),
          kCodeReadError, "completion of the halo requests");
    requests.clear();
  };

  // Announcements: (partner's number, items asked of it) both ways.
  std::vector<std::array<int, 2>> told(partners.size()), heard(partners.size());
  requests.reserve(2 * partners.size());
  for (std::size_t i = 0; i < partners.size(); ++i) {
    const int q = partners[i];
    // Process 2 asking process 0 for 3 items sends {0, 3}; process 0 finds its own number in front
    // and later posts three receives. MPI uses these arrays until wait returns, so they must keep
    // their place until then.
    told[i] = {q, asked[static_cast<std::size_t>(q)]};
    requests.emplace_back();
    check(MPI_Isend(told[i].data(), 2, MPI_INT, q, 0, comm, &requests.back()), kCodeWriteError,
          "send of a halo announcement");
    requests.emplace_back();
    check(MPI_Irecv(heard[i].data(), 2, MPI_INT, q, 0, comm, &requests.back()), kCodeReadError,
          "receive of a halo announcement");
  }
  wait();
  long total = 0;
  for (std::size_t i = 0; i < partners.size(); ++i) {
    if (heard[i][0] != rank || heard[i][1] < 0)
      Fatal(diag, kCodeReadError,
            "MPI-Halo: process " + std::to_string(partners[i]) + " announced " +
                std::to_string(heard[i][1]) + " requests for process " +
                std::to_string(heard[i][0]));
    total += heard[i][1];
  }

  // Requests: every receive-list item to its owner; the partners' in return.
  std::vector<std::array<int, 4>> out(receive_list.size());
  // Sized from the announced total before a receive is posted, since growing it later would move
  // memory that MPI is still filling.
  std::vector<std::array<int, 4>> in(static_cast<std::size_t>(total));
  requests.reserve(out.size() + in.size());
  for (std::size_t k = 0; k < receive_list.size(); ++k) {
    const HaloItem& h = receive_list[k];
    // The fourth value is the asker's number, which tells the owner where the cells must go.
    out[k] = {h.row, h.first_col, h.count, rank};
    requests.emplace_back();
    check(MPI_Isend(out[k].data(), 4, MPI_INT, h.partner, 0, comm, &requests.back()),
          kCodeWriteError, "send of a halo request");
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < partners.size(); ++i)
    for (int j = 0; j < heard[i][1]; ++j, ++k) {
      // The messages share tag 0, and MPI matches those from one sender in the order sent. The
      // send list therefore runs by ascending partner and, within one partner, in the order of
      // that partner's receive list.
      requests.emplace_back();
      check(MPI_Irecv(in[k].data(), 4, MPI_INT, partners[i], 0, comm, &requests.back()),
            kCodeReadError, "receive of a halo request");
    }
  wait();
  send_list.reserve(in.size());
  for (const auto& item : in) send_list.push_back({item[0], item[1], item[2], item[3]});
#endif
  return send_list;
}

}  // namespace torva::par
