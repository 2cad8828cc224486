// Process layer: the one place that knows whether the build runs on MPI.
// torvavzo links the MPI flavour, torvavcz the serial one, in which every
// operation acts on a single process 0 of 1.
#pragma once

namespace torva::par {

// True in the MPI build (torvavzo).
bool IsParallelBuild();

// Starts MPI with funneled thread support; a no-op in the serial build.
void Init(int* argc, char*** argv);
// Ends MPI; a no-op in the serial build or when MPI was never started.
void Finalize();
// Ends every process with the given status. With one process this finalises
// MPI cleanly and exits; with several it aborts the whole job.
[[noreturn]] void AbortAll(int code);

// This process's number and the number of processes (0 and 1 before Init).
int Rank();
int Size();

void Barrier();

// Sends `count` values from process `root` to every process; a no-op in the
// serial build.
void Broadcast(int* values, int count, int root);
void Broadcast(double* values, int count, int root);

// Sums fields 0, 1 and 4 of `count` records of five doubles over all
// processes onto process 0 (the statistics sum operator); fields 2 and 3 stay
// as they are. Collective; with one process nothing changes.
void ReduceStatisticsSums(double* records, int count);
// The same, and with them `words_per_record` integers per record (`words`,
// record after record), summed exactly onto process 0 in one message.
void ReduceStatisticsSums(double* records, int count, long long* words, int words_per_record);

// The largest of the processes' values, on every process (one all-reduce).
// Collective; with one process the value itself.
double ReduceMax(double value);
// The same for an integer.
int ReduceMaxInt(int value);

}  // namespace torva::par
