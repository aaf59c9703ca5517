/* Lists the NVR disks this user can reach, with their volumes, through the client library:
 * directly as root, otherwise through the disk service halvex (as a member of group nvrdisk).
 *
 *   cc list_disks.c $(pkg-config --cflags --libs tolvern) -o list_disks && ./list_disks
 */
#include <stdio.h>
#include <stdlib.h>

#include <tqhdc.h>

/* No NVR disk has more than four partition entries. */
#define MAX_VOLUMES 4

static void print_volumes(const TQHD_DISK_INFO* disk) {
    TQHD_DRIVER_INFO volumes[MAX_VOLUMES];
    int32_t count = 0;
    TQHDC_HANDLE handle = TQHDC_OpenHardDisk(disk);
    if (handle == NULL) {
        printf("    (cannot open the disk)\n");
        return;
    }
    if (TQHDC_GetDriverList(handle, volumes, &count) != TQHD_OK) count = 0;
    for (int32_t index = 0; index < count && index < MAX_VOLUMES; ++index)
        printf("    volume %d: partition %d%s\n", volumes[index].lVolume, volumes[index].lPartition,
               volumes[index].lPartition == TQHD_RAW_PARTITION ? " (raw data area)" : "");
    TQHDC_CloseHandle(handle);
}

int main(void) {
    unsigned count = 0;
    /* Without a list the library says how many disks there are. */
    int32_t code = TQHDC_GetHardDiskList(NULL, &count);
    if (code != TQHD_OK) {
        fprintf(stderr, "list_disks: cannot list NVR disks (0x%08X)%s\n", (unsigned)code,
                code == TQHD_E_FAIL ? ": this user cannot open the drives and the disk service halvex does not answer" : "");
        return 1;
    }
    TQHD_DISK_INFO* disks = calloc(count > 0 ? count : 1, sizeof *disks);
    if (disks == NULL) return 1;
    code = count > 0 ? TQHDC_GetHardDiskList(disks, &count) : TQHD_OK;
    if (code != TQHD_OK) {
        fprintf(stderr, "list_disks: cannot list NVR disks (0x%08X)\n", (unsigned)code);
        free(disks);
        return 1;
    }
    if (count == 0) printf("no NVR disks\n");
    for (unsigned index = 0; index < count; ++index) {
        const char* name = TQHDC_GetDeviceInfo(&disks[index], 1);
        printf("drive %d \"%s\" group %d\n", disks[index].hdindex, name != NULL ? name : "", disks[index].lGroup);
        print_volumes(&disks[index]);
    }
    free(disks);
    return 0;
}
