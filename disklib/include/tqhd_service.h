/* What the disk service adds to the disk library's API for the users it serves. Not for other
 * programs: a program that calls the library directly works with its own rights. */
#ifndef TQHD_SERVICE_H
#define TQHD_SERVICE_H

#include "tqhd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The user a copy is made for: its bad-run logs go to this user's home folder, created with this
 * user's rights (owned by it), never the calling process's. */
typedef struct TQHD_REQUESTER {
    int32_t uid;
    int32_t gid;             /* primary group */
    uint32_t groupCount;     /* entries of groups */
    const int32_t* groups;   /* every group of the user's process, primary included */
    const char* home;        /* the user's home folder; null or empty: no logs */
} TQHD_REQUESTER;

/* TQHD_DiskCopy for `requester` (null: as TQHD_DiskCopy). */
TQHD_API TQHD_HANDLE TQHD_DiskCopyFor(int32_t source, int32_t target, int32_t* result, const TQHD_REQUESTER* requester);

#ifdef __cplusplus
}
#endif

#endif
