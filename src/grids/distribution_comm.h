// Point-to-point messages of doubles between processes, with every MPI
// result checked, and (MPI build only) the communicator of the grid
// exchanges: a duplicate of the world communicator on which MPI reports
// failures instead of aborting, so that a failed exchange ends in a FATAL
// entry. Included only by the distribution sources.
#pragma once

#include <string_view>

#ifdef TORVA_MPI
#include <mpi.h>
#endif

namespace torva {
class DiagStream;
}

namespace torva::par {

// Blocking messages of `count` doubles on the exchange communicator. A failed
// send is FATAL with code 18, a failed receive with code 19. Nothing in the
// serial build.
void SendDoubles(DiagStream& diag, const double* values, long long count, int dest, int tag);
void ReceiveDoubles(DiagStream& diag, double* values, long long count, int source, int tag);

#ifdef TORVA_MPI
// Creates the communicator right after MPI has started (collective).
void OpenExchangeComm();
// Frees it before MPI ends (collective); nothing when it was never made.
void CloseExchangeComm();
// The communicator; the world communicator when none was made.
MPI_Comm ExchangeComm();

// Writes "FATAL: MPI <what> failed: <MPI's text for the result>" and throws
// `code`; called for a result other than MPI_SUCCESS.
[[noreturn]] void FailMpi(DiagStream& diag, int result, int code, std::string_view what);
// FailMpi unless the result is MPI_SUCCESS.
inline void CheckMpi(DiagStream& diag, int result, int code, const char* what) {
  if (result != MPI_SUCCESS) FailMpi(diag, result, code, what);
}
// `count` as an MPI count; above the int range: FATAL with `code`.
int MpiCount(DiagStream& diag, long long count, int code);
#endif

}  // namespace torva::par
