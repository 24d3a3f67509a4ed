/* A client of the drawing engine written in C: it knows the engine only by
   the exported names, their prototypes and the byte layouts of the parameter
   blocks. The verifier reads the pages it describes here. */
#ifndef KR_CLIENT_H
#define KR_CLIENT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kr_client_page {
    int width, height;                                /* raster size in output pixels */
    int left, top, printable_width, printable_height; /* printable area */
    unsigned char colour[3];                          /* the rectangle's colour bytes */
};

/* The pages the job draws, and the job's header and trailer texts. */
const struct kr_client_page* kr_client_pages(int* count);
const char* kr_client_header(void);
const char* kr_client_trailer(void);

/* Loads the engine from `library`, runs one job of the pages above into
   `output_file` with temporary files in `temp_directory` (a folder ending
   in '/') and unloads the engine. 0 on success; otherwise a non-zero step
   number and a message. */
int kr_client_run(const char* library, const char* temp_directory, const char* output_file,
                  char* message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
