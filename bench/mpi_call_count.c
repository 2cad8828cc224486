/* Counts the MPI calls of a run and where they come from, through the MPI
 * profiling interface: build it as a shared library and preload it
 * (bench/mpi_call_count.sh does both). At MPI_Finalize process 0 writes, per
 * kind of call, the total and the calling sites (the first return addresses
 * outside the MPI layer's own helpers, as "module+offset", which
 * bench/mpi_call_count.sh turns into function names) to the file named by
 * MPI_CALL_COUNT_OUT (default mpi_calls.txt). Collectives count once per
 * call; point-to-point calls once per message. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Stands in front of the MPI library: a call lands in the wrapper of that name, which passes a
   kind to Count, hands its arguments unchanged to the PMPI_ entry point and returns that result.
   Count keeps two static tables, totals per kind and one record per kind and calling stack. Each
   process fills its own tables and nothing sums them, so the report, written in MPI_Finalize just
   before the real finalization, shows the calls of process 0 alone. */
enum Kind { kAllreduce, kReduce, kBcast, kBarrier, kGather, kAllgather, kSend, kRecv, kSendrecv,
            kIsend, kIrecv, kWaitall, kAlltoall, kKinds };
/* Indexed by Kind, so the order must follow the enum: kNames[kBarrier] is entry 3, "Barrier". */
static const char* kNames[kKinds] = {"Allreduce", "Reduce", "Bcast", "Barrier", "Gather",
                                     "Allgather", "Send", "Recv", "Sendrecv", "Isend", "Irecv",
                                     "Waitall", "Alltoall"};

#define kDepth 6
#define kSites 4096
/* A site is the kind plus all six addresses; slots beyond the end of a short stack stay null. */
struct Site {
  int kind;
  void* frames[kDepth];
  long count;
};
static struct Site sites[kSites];
static int site_count = 0;
static long totals[kKinds];

/* Finds the calling stack by linear search and raises its count, or appends a record with count 1.
   Once kSites records exist, a new stack is left out while its call still counts in totals, so the
   site counts can then sum to less than the total. */
static void Count(int kind) {
  void* frames[kDepth + 2];
  int n = backtrace(frames, kDepth + 2);
  void* key[kDepth];
  /* The memcmp below compares the whole key, so unused slots must be zero: with n = 5 the key
     holds three addresses and three nulls. */
  memset(key, 0, sizeof key);
  /* frames[0] is Count, frames[1] the wrapper. */
  for (int i = 2; i < n && i - 2 < kDepth; ++i) key[i - 2] = frames[i];
  ++totals[kind];
  for (int s = 0; s < site_count; ++s)
    if (sites[s].kind == kind && memcmp(sites[s].frames, key, sizeof key) == 0) {
      ++sites[s].count;
      return;
    }
  if (site_count < kSites) {
    sites[site_count].kind = kind;
    memcpy(sites[site_count].frames, key, sizeof key);
    sites[site_count].count = 1;
    ++site_count;
  }
}

/* Descending order: for counts 3 and 8 the result is 1 - 0 = 1, which puts 8 first. Comparing
   instead of subtracting avoids narrowing a long to int. */
static int BySize(const void* a, const void* b) {
  const struct Site* x = a;
  const struct Site* y = b;
  return (y->count > x->count) - (y->count < x->count);
}

int MPI_Finalize(void) {
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) {
    const char* name = getenv("MPI_CALL_COUNT_OUT");
    FILE* out = fopen(name ? name : "mpi_calls.txt", "w");
    if (out) {
      for (int k = 0; k < kKinds; ++k)
        if (totals[k]) fprintf(out, "total %s %ld\n", kNames[k], totals[k]);
      qsort(sites, (size_t)site_count, sizeof sites[0], BySize);
      for (int s = 0; s < site_count; ++s) {
        fprintf(out, "site %s %ld", kNames[sites[s].kind], sites[s].count);
        for (int i = 0; i < kDepth && sites[s].frames[i]; ++i) {
          Dl_info info;
          /* A return address points behind the call, so 1 is taken off to land inside the calling
             instruction: base 0x1000 and address 0x1250 give +0x24f. Frames without a known module
             are left out of the line. */
          if (dladdr(sites[s].frames[i], &info) && info.dli_fname)
            fprintf(out, " %s+0x%lx", info.dli_fname,
                    (unsigned long)((char*)sites[s].frames[i] - (char*)info.dli_fbase - 1));
        }
        fputc('\n', out);
      }
      fclose(out);
    }
  }
  return PMPI_Finalize();
}

int MPI_Allreduce(const void* s, void* r, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c) {
  Count(kAllreduce);
  return PMPI_Allreduce(s, r, n, t, o, c);
}
int MPI_Reduce(const void* s, void* r, int n, MPI_Datatype t, MPI_Op o, int root, MPI_Comm c) {
  Count(kReduce);
  return PMPI_Reduce(s, r, n, t, o, root, c);
}
int MPI_Bcast(void* b, int n, MPI_Datatype t, int root, MPI_Comm c) {
  Count(kBcast);
  return PMPI_Bcast(b, n, t, root, c);
}
int MPI_Barrier(MPI_Comm c) {
  Count(kBarrier);
  return PMPI_Barrier(c);
}
int MPI_Gather(const void* s, int sn, MPI_Datatype st, void* r, int rn, MPI_Datatype rt, int root,
               MPI_Comm c) {
  Count(kGather);
  return PMPI_Gather(s, sn, st, r, rn, rt, root, c);
}
/* Shares kGather with MPI_Gather, so the report shows one sum for both. */
int MPI_Gatherv(const void* s, int sn, MPI_Datatype st, void* r, const int* rn, const int* d,
                MPI_Datatype rt, int root, MPI_Comm c) {
  Count(kGather);
  return PMPI_Gatherv(s, sn, st, r, rn, d, rt, root, c);
}
int MPI_Allgather(const void* s, int sn, MPI_Datatype st, void* r, int rn, MPI_Datatype rt,
                  MPI_Comm c) {
  Count(kAllgather);
  return PMPI_Allgather(s, sn, st, r, rn, rt, c);
}
int MPI_Allgatherv(const void* s, int sn, MPI_Datatype st, void* r, const int* rn, const int* d,
                   MPI_Datatype rt, MPI_Comm c) {
  Count(kAllgather);
  return PMPI_Allgatherv(s, sn, st, r, rn, d, rt, c);
}
int MPI_Alltoall(const void* s, int sn, MPI_Datatype st, void* r, int rn, MPI_Datatype rt,
                 MPI_Comm c) {
  Count(kAlltoall);
  return PMPI_Alltoall(s, sn, st, r, rn, rt, c);
}
int MPI_Send(const void* b, int n, MPI_Datatype t, int d, int tag, MPI_Comm c) {
  Count(kSend);
  return PMPI_Send(b, n, t, d, tag, c);
}
int MPI_Recv(void* b, int n, MPI_Datatype t, int s, int tag, MPI_Comm c, MPI_Status* st) {
  Count(kRecv);
  return PMPI_Recv(b, n, t, s, tag, c, st);
}
int MPI_Sendrecv(const void* sb, int sn, MPI_Datatype st, int d, int stag, void* rb, int rn,
                 MPI_Datatype rt, int s, int rtag, MPI_Comm c, MPI_Status* status) {
  Count(kSendrecv);
  return PMPI_Sendrecv(sb, sn, st, d, stag, rb, rn, rt, s, rtag, c, status);
}
int MPI_Isend(const void* b, int n, MPI_Datatype t, int d, int tag, MPI_Comm c, MPI_Request* r) {
  Count(kIsend);
  return PMPI_Isend(b, n, t, d, tag, c, r);
}
int MPI_Irecv(void* b, int n, MPI_Datatype t, int s, int tag, MPI_Comm c, MPI_Request* r) {
  Count(kIrecv);
  return PMPI_Irecv(b, n, t, s, tag, c, r);
}
/* One count per call, whatever the number n of requests. */
int MPI_Waitall(int n, MPI_Request* r, MPI_Status* s) {
  Count(kWaitall);
  return PMPI_Waitall(n, r, s);
}
