/* The recovery files use the library's 16-bit words only. Its other word
 * sizes are left out of the build, as are the region methods that reach
 * into them (composite fields, Cauchy regions), which the 16-bit field is
 * never asked for: in their place, these refuse, so asking for one fails
 * as for a method the library does not know. Every byte counts in the
 * extractors that sets carry. */
#include <stdlib.h>

#include "gf_int.h"

int gf_w4_init(gf_t *gf) { (void)gf; return 0; }
int gf_w8_init(gf_t *gf) { (void)gf; return 0; }
int gf_w32_init(gf_t *gf) { (void)gf; return 0; }
int gf_w64_init(gf_t *gf) { (void)gf; return 0; }
int gf_w128_init(gf_t *gf) { (void)gf; return 0; }
int gf_wgen_init(gf_t *gf) { (void)gf; return 0; }

int gf_w4_scratch_size(int mult_type, int region_type, int divide_type, int arg1, int arg2) {
  (void)mult_type; (void)region_type; (void)divide_type; (void)arg1; (void)arg2;
  return 0;
}
int gf_w8_scratch_size(int mult_type, int region_type, int divide_type, int arg1, int arg2) {
  (void)mult_type; (void)region_type; (void)divide_type; (void)arg1; (void)arg2;
  return 0;
}
int gf_w32_scratch_size(int mult_type, int region_type, int divide_type, int arg1, int arg2) {
  (void)mult_type; (void)region_type; (void)divide_type; (void)arg1; (void)arg2;
  return 0;
}
int gf_w64_scratch_size(int mult_type, int region_type, int divide_type, int arg1, int arg2) {
  (void)mult_type; (void)region_type; (void)divide_type; (void)arg1; (void)arg2;
  return 0;
}
int gf_w128_scratch_size(int mult_type, int region_type, int divide_type, int arg1, int arg2) {
  (void)mult_type; (void)region_type; (void)divide_type; (void)arg1; (void)arg2;
  return 0;
}
int gf_wgen_scratch_size(int w, int mult_type, int region_type, int divide_type, int arg1,
                         int arg2) {
  (void)w; (void)mult_type; (void)region_type; (void)divide_type; (void)arg1; (void)arg2;
  return 0;
}

/* Reached only from composite 16-bit fields and Cauchy regions, which the
 * callers never set up. */
uint8_t *gf_w8_get_mult_table(gf_t *gf) { (void)gf; abort(); }
void gf_wgen_cauchy_region(gf_t *gf, void *src, void *dest, gf_val_32_t val, int bytes, int xor) {
  (void)gf; (void)src; (void)dest; (void)val; (void)bytes; (void)xor;
  abort();
}
gf_val_32_t gf_wgen_extract_word(gf_t *gf, void *start, int bytes, int index) {
  (void)gf; (void)start; (void)bytes; (void)index;
  abort();
}
