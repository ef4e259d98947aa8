/* torvelin_solve_export.h: the visibility of libTorvelinSolve's interface,
 * for its C++ header (torvelin_solve.h) and its C header
 * (torvelin_solve_c.h).  The library is built with hidden visibility; the
 * declarations that carry TORVELIN_SOLVE_EXPORT are its dynamic interface.
 * A program may define TORVELIN_SOLVE_EXPORT itself before including them. */
#ifndef TORVELIN_SOLVE_EXPORT_H
#define TORVELIN_SOLVE_EXPORT_H

#ifndef TORVELIN_SOLVE_EXPORT
#define TORVELIN_SOLVE_EXPORT __attribute__((visibility("default")))
#endif

#endif
