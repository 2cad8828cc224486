// Reductions and broadcasts of small arrays over all processes: the
// five-double zone records (weight sum, weighted value sum, zone code, share,
// weighting sum) and plain arrays of numbers or a text. Collective: every
// process calls them at the same point, on the main thread. In the serial
// build and with one process they change nothing.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace torva {

class DiagStream;
class ExactSum;

namespace par {

// Sums fields 0 and 1 of records 0..n (5 * (n + 1) doubles) over all
// processes onto process 0; field 4 is summed too when `sum_field4`, else
// process 0 keeps its own. Fields 2 and 3 stay process 0's.
void ReduceRecords(DiagStream& diag, double* records, int n, bool sum_field4);

// Fields 0, 1 and 4 of records 0..n on every process become process 0's;
// fields 2 and 3 keep each process's own values.
void BroadcastRecords(DiagStream& diag, double* records, int n);

// Every process receives, element by element, the largest of the
// processes' values. A failure is FATAL with code 19.
void AllReduceMax(DiagStream& diag, std::span<double> values);

// Every process receives, element by element, the sum of the processes'
// integers (exact, so the result does not depend on the order). A failure is
// FATAL with code 19.
void AllReduceSum(DiagStream& diag, std::span<long long> values);

// Records of five doubles (count, value sum, zone number, share, weight
// sum): every process receives fields 0 and 4 summed over all processes,
// with field 1 set to 0 (FlowTimeZoneSumOp, the sum of the flow-time zone
// records);
// fields 2 and 3 of the result are left open. The records are combined in
// process order. A failure is FATAL with code 19.
void AllReduceCountRecords(DiagStream& diag, std::span<double> records);

// Every process receives, sum by sum, the exact total of the processes'
// sums (the same for any order and any partition). A failure is FATAL with
// code 19.
void AllReduceExactSums(DiagStream& diag, std::span<ExactSum> sums);
// The same through a caller's word buffer, which keeps its capacity from
// call to call (for reductions made every step).
void AllReduceExactSums(DiagStream& diag, std::span<ExactSum> sums, std::vector<long long>& words);

// Every process receives each value from the one process that holds it
// (`held` set there, unset on every other process), bit for bit: -0.0, NaN
// and infinities arrive as they were sent. A value no process holds becomes
// +0.0; one that several hold is undefined. `words` is the caller's buffer,
// which keeps its capacity from call to call. A failure is FATAL with code 19.
void ShareHeldValues(DiagStream& diag, std::span<double> values, std::span<const char> held,
                     std::vector<long long>& words);

// Every process receives process 0's values. A failure is FATAL with code 19.
void Broadcast(DiagStream& diag, std::span<int> values);
void Broadcast(DiagStream& diag, std::span<long> values);
void Broadcast(DiagStream& diag, std::span<double> values);
void Broadcast(DiagStream& diag, std::string& text);
void Broadcast(DiagStream& diag, std::span<std::byte> bytes);

// Every process sends `value` to process 0 (tagged with its number), which
// receives them in process order: all values on process 0, index = process;
// only its own value elsewhere. A failure is FATAL with code 18 or 19.
std::vector<double> GatherToRoot(DiagStream& diag, double value);
// Every process's `text` on process 0, index = process; only its own text
// elsewhere. A failure is FATAL with code 18.
std::vector<std::string> GatherTextToRoot(DiagStream& diag, const std::string& text);
// Every process's `values` (of any length) on process 0, index = process;
// nothing elsewhere. A failure is FATAL with code 18.
std::vector<std::vector<double>> GatherDoublesToRoot(DiagStream& diag,
                                                     std::span<const double> values);

}  // namespace par
}  // namespace torva
