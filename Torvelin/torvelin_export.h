/* torvelin_export.h: the visibility of the routines of libTorvelin.
 *
 * The library is built with hidden visibility; the routines' declarations
 * carry TORVELIN_EXPORT, which makes them its dynamic interface.  A
 * program may define TORVELIN_EXPORT itself before including a routine's
 * header (for example as nothing, for a static build of the sources). */
#ifndef TORVELIN_EXPORT_H
#define TORVELIN_EXPORT_H

#ifndef TORVELIN_EXPORT
#define TORVELIN_EXPORT __attribute__((visibility("default")))
#endif

#endif
