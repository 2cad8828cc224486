/*
 * Wraps MPI's blocking sends and receives of doubles so that a failed call ends in a FATAL entry.
 * The communicator they use is kept in one file-level variable, and a null there means the world
 * communicator. Both transfers pass their length through the count check first; in the serial
 * build they are empty.
 */
#include "grids/distribution_comm.h"

#include <climits>
#include <string>

#include "core/fatal.h"

namespace torva::par {

#ifdef TORVA_MPI

namespace {
MPI_Comm g_exchange = MPI_COMM_NULL;
}  // namespace

void OpenExchangeComm() {
  if (g_exchange != MPI_COMM_NULL) return;
  if (MPI_Comm_dup(MPI_COMM_WORLD, &g_exchange) != MPI_SUCCESS) {
    g_exchange = MPI_COMM_NULL;
    return;
  }
  // The duplicate inherits the world's error handler, which by default aborts, so no result would
  // come back to be checked. If the handler cannot be set, the duplicate is dropped and
  // ExchangeComm falls back to the world.
  if (MPI_Comm_set_errhandler(g_exchange, MPI_ERRORS_RETURN) != MPI_SUCCESS) CloseExchangeComm();
}

void CloseExchangeComm() {
  if (g_exchange != MPI_COMM_NULL) MPI_Comm_free(&g_exchange);
  g_exchange = MPI_COMM_NULL;
}

MPI_Comm ExchangeComm() { return g_exchange != MPI_COMM_NULL ? g_exchange : MPI_COMM_WORLD; }

void FailMpi(DiagStream& diag, int result, int code, std::string_view what) {
  char text[MPI_MAX_ERROR_STRING] = {};
  int length = 0;
  // Without a text from MPI the entry ends after "failed: ".
  if (MPI_Error_string(result, text, &length) != MPI_SUCCESS) length = 0;
  Fatal(diag, code,
        "MPI " + std::string(what) +
            " failed: " + std::string(text, static_cast<std::size_t>(length)));
}

int MpiCount(DiagStream& diag, long long count, int code) {
  // MPI counts are ints: 2147483647 passes, 2147483648 is FATAL instead of being wrapped by the
  // cast.
  if (count < 0 || count > INT_MAX)
    Fatal(diag, code,
          "MPI message of " + std::to_string(count) + " values does not fit one message");
  return static_cast<int>(count);
}

void SendDoubles(DiagStream& diag, const double* values, long long count, int dest, int tag) {
  const int n = MpiCount(diag, count, kCodeWriteError);
  const int result = MPI_Send(values, n, MPI_DOUBLE, dest, tag, ExchangeComm());
  if (result != MPI_SUCCESS)
    FailMpi(diag, result, kCodeWriteError,
            "send of " + std::to_string(n) + " values to process " + std::to_string(dest));
}

void ReceiveDoubles(DiagStream& diag, double* values, long long count, int source, int tag) {
  const int n = MpiCount(diag, count, kCodeReadError);
  const int result =
      MPI_Recv(values, n, MPI_DOUBLE, source, tag, ExchangeComm(), MPI_STATUS_IGNORE);
  if (result != MPI_SUCCESS)
    FailMpi(diag, result, kCodeReadError,
            "receive of " + std::to_string(n) + " values from process " + std::to_string(source));
}

#else

void SendDoubles(DiagStream&, const double*, long long, int, int) {}
void ReceiveDoubles(DiagStream&, double*, long long, int, int) {}

#endif

}  // namespace torva::par
