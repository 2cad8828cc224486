/*
 * Copies process 0's glacier records to all processes through a structure type built for the one
 * call, and adds up arrays of doubles in place. Both return before any MPI call when the span is
 * empty, so its length must be the same on every process.
 */
#include "grids/distribution_glacier.h"

#include <cstddef>

#include "core/error_codes.h"
#include "grids/distribution.h"
#include "grids/distribution_comm.h"

namespace torva::par {

// The broadcast lists these offsets as literals; a changed record layout stops the build here
// instead of shifting the fields sent.
static_assert(offsetof(GlacierShareRecord, has_glacier) == 0);
static_assert(offsetof(GlacierShareRecord, glacier) == 8);
static_assert(offsetof(GlacierShareRecord, non_glacier) == 16);

#ifdef TORVA_MPI

void BroadcastGlacierShares(DiagStream& diag, std::span<GlacierShareRecord> records) {
  if (Size() <= 1 || records.empty()) return;
  CheckMpi(diag, MPI_Barrier(ExchangeComm()), kCodeReadError, "barrier");
  const int lengths[3] = {1, 1, 1};
  const MPI_Aint offsets[3] = {0, 8, 16};
  const MPI_Datatype types[3] = {MPI_C_BOOL, MPI_DOUBLE, MPI_DOUBLE};
  MPI_Datatype plain = MPI_DATATYPE_NULL;
  MPI_Datatype record = MPI_DATATYPE_NULL;
  CheckMpi(diag, MPI_Type_create_struct(3, lengths, offsets, types, &plain), kCodeReadError,
           "type creation");
  // Sets the stride to the C++ record size, so that record i is taken at i times that size,
  // padding included.
  MPI_Type_create_resized(plain, 0, sizeof(GlacierShareRecord), &record);
  MPI_Type_commit(&record);
  const int n = MpiCount(diag, static_cast<long long>(records.size()), kCodeReadError);
  const int result = MPI_Bcast(records.data(), n, record, 0, ExchangeComm());
  // Freed before the result is checked, since CheckMpi throws on failure.
  MPI_Type_free(&record);
  MPI_Type_free(&plain);
  CheckMpi(diag, result, kCodeReadError, "broadcast");
}

void SumDisjoint(DiagStream& diag, std::span<double> values) {
  if (Size() <= 1 || values.empty()) return;
  const int n = MpiCount(diag, static_cast<long long>(values.size()), kCodeReadError);
  CheckMpi(diag, MPI_Allreduce(MPI_IN_PLACE, values.data(), n, MPI_DOUBLE, MPI_SUM, ExchangeComm()),
           kCodeReadError, "reduction");
}

#else

void BroadcastGlacierShares(DiagStream&, std::span<GlacierShareRecord>) {}
void SumDisjoint(DiagStream&, std::span<double>) {}

#endif

}  // namespace torva::par
