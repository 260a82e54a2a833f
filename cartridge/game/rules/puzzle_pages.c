/* The PUZZLE pages, easy to hard (the record layout is in puzzle.h). Each
   page is drawn as it looks, top row first and the floor last: S sun,
   P spire, R rose, M moon, L leaf, X blot, _ empty. Every pair is followed
   by the place that solves the page: the pivot's column and its turn. */

#include "puzzle.h"

#define _ CELL_EMPTY
#define S 1
#define P 2
#define R 3
#define M 4
#define L 5
#define X CELL_BLOT

#define PAGE(rows, pairs) ((rows) << 4 | (pairs))
#define ROW(a, b, c, d, e, f, g, h) (a) << 4 | (b), (c) << 4 | (d), (e) << 4 | (f), (g) << 4 | (h)
#define PAIR(pivot, partner) ((pivot) << 4 | (partner))
#define AT(column, turn) ((column) << 2 | (turn))

const uint8_t puzzle_pages[] = {
    /* 1: side by side */
    PAGE(1, 1),
    ROW(_, _, S, S, _, _, _, _),
    PAIR(S, S), AT(0, TURN_RIGHT),
    /* 2: upright */
    PAGE(2, 2),
    ROW(_, _, _, _, _, _, L, _),
    ROW(_, _, _, M, M, _, L, _),
    PAIR(M, M), AT(1, TURN_RIGHT),
    PAIR(L, L), AT(4, TURN_RIGHT),
    /* 3: a pair parts */
    PAGE(1, 1),
    ROW(S, S, S, _, R, R, R, _),
    PAIR(S, R), AT(2, TURN_RIGHT),
    /* 4: both ways */
    PAGE(2, 2),
    ROW(_, _, _, _, M, M, M, _),
    ROW(S, S, S, _, L, L, L, _),
    PAIR(S, M), AT(2, TURN_RIGHT),
    PAIR(L, L), AT(7, TURN_UP),
    /* 5: blots go with a group beside them */
    PAGE(1, 1),
    ROW(X, L, _, L, X, _, _, _),
    PAIR(L, L), AT(1, TURN_RIGHT),
    /* 6: blots on both sides */
    PAGE(2, 1),
    ROW(X, X, _, _, _, _, X, X),
    ROW(S, S, S, _, _, R, R, R),
    PAIR(S, R), AT(3, TURN_RIGHT),
    /* 7: two pairs, two groups, all the blots */
    PAGE(2, 2),
    ROW(X, X, _, _, _, _, X, X),
    ROW(S, S, _, X, X, _, R, R),
    PAIR(S, S), AT(2, TURN_UP),
    PAIR(R, R), AT(5, TURN_UP),
    /* 8: the first chain */
    PAGE(4, 1),
    ROW(P, _, _, _, _, _, _, _),
    ROW(S, _, _, _, _, _, _, _),
    ROW(S, _, _, _, _, _, _, _),
    ROW(S, P, P, _, _, _, _, _),
    PAIR(P, S), AT(0, TURN_RIGHT),
    /* 9: the partner on top */
    PAGE(4, 1),
    ROW(L, _, _, _, _, _, _, _),
    ROW(M, _, _, _, _, _, _, _),
    ROW(M, L, _, _, _, _, _, _),
    ROW(M, L, L, _, _, _, _, _),
    PAIR(L, M), AT(0, TURN_RIGHT),
    /* 10: a chain takes a blot along */
    PAGE(5, 1),
    ROW(X, _, _, _, _, _, _, _),
    ROW(P, _, _, _, _, _, _, _),
    ROW(S, _, _, _, _, _, _, _),
    ROW(S, _, _, _, _, _, _, _),
    ROW(S, P, P, _, _, _, _, _),
    PAIR(P, S), AT(1, TURN_UP),
    /* 11: a row of blots */
    PAGE(1, 4),
    ROW(X, X, X, X, X, X, X, X),
    PAIR(S, S), AT(0, TURN_RIGHT),
    PAIR(S, S), AT(2, TURN_RIGHT),
    PAIR(R, R), AT(4, TURN_RIGHT),
    PAIR(R, R), AT(6, TURN_RIGHT),
    /* 12: lay the ground, then start the chain */
    PAGE(4, 2),
    ROW(P, _, _, _, _, _, _, _),
    ROW(S, _, _, _, _, _, _, _),
    ROW(S, _, _, _, _, _, _, _),
    ROW(S, P, _, _, _, _, _, _),
    PAIR(P, P), AT(0, TURN_UP),
    PAIR(P, S), AT(1, TURN_UP),
    /* 13: two chains */
    PAGE(4, 2),
    ROW(P, _, _, _, _, _, _, L),
    ROW(S, _, _, _, _, _, _, M),
    ROW(S, _, _, _, _, _, _, M),
    ROW(S, P, P, _, _, L, L, M),
    PAIR(P, S), AT(0, TURN_RIGHT),
    PAIR(L, M), AT(5, TURN_RIGHT),
    /* 14: three in a row */
    PAGE(4, 1),
    ROW(_, _, R, _, _, _, _, _),
    ROW(M, _, R, _, _, _, _, _),
    ROW(L, _, M, R, _, _, _, _),
    ROW(L, L, M, R, _, _, _, _),
    PAIR(L, M), AT(1, TURN_UP),
    /* 15: three pairs, two chains */
    PAGE(4, 3),
    ROW(P, _, _, _, _, _, _, L),
    ROW(S, _, _, _, _, _, _, M),
    ROW(S, _, _, _, _, _, _, M),
    ROW(S, P, P, R, R, L, L, M),
    PAIR(R, R), AT(1, TURN_RIGHT),
    PAIR(P, S), AT(0, TURN_RIGHT),
    PAIR(L, M), AT(5, TURN_RIGHT),
    /* 16: three, the other way */
    PAGE(4, 1),
    ROW(_, _, _, _, _, L, _, _),
    ROW(_, _, _, _, _, L, _, P),
    ROW(_, _, _, _, L, P, _, S),
    ROW(_, _, _, _, L, P, S, S),
    PAIR(S, P), AT(6, TURN_UP),
    /* 17: three and the blots */
    PAGE(4, 1),
    ROW(X, _, R, _, _, _, _, _),
    ROW(M, _, R, X, _, _, _, _),
    ROW(L, _, M, R, _, _, _, _),
    ROW(L, L, M, R, _, _, _, _),
    PAIR(L, M), AT(1, TURN_UP),
    /* 18: a chain on each side */
    PAGE(4, 2),
    ROW(_, _, R, _, _, _, _, P),
    ROW(M, _, R, _, _, _, _, S),
    ROW(L, _, M, R, _, _, P, S),
    ROW(L, L, M, R, _, P, P, S),
    PAIR(L, M), AT(1, TURN_UP),
    PAIR(S, P), AT(6, TURN_UP),
    /* 19: a long row of blots */
    PAGE(1, 5),
    ROW(X, X, X, _, _, X, X, X),
    PAIR(S, R), AT(3, TURN_RIGHT),
    PAIR(S, S), AT(0, TURN_RIGHT),
    PAIR(R, R), AT(4, TURN_RIGHT),
    PAIR(S, S), AT(2, TURN_RIGHT),
    PAIR(R, R), AT(6, TURN_RIGHT),
    /* 20: four steps down */
    PAGE(4, 1),
    ROW(_, _, R, S, _, _, _, _),
    ROW(M, _, R, S, _, _, _, _),
    ROW(L, _, M, R, S, _, _, _),
    ROW(L, L, M, R, S, _, _, _),
    PAIR(L, M), AT(1, TURN_UP),
    /* 21: make room first */
    PAGE(4, 2),
    ROW(_, _, R, S, _, _, _, _),
    ROW(M, _, R, S, _, _, _, _),
    ROW(L, _, M, R, S, _, _, P),
    ROW(L, L, M, R, S, _, P, P),
    PAIR(S, P), AT(4, TURN_RIGHT),
    PAIR(L, M), AT(1, TURN_UP),
    /* 22: both sides, in order */
    PAGE(4, 3),
    ROW(L, _, _, _, _, _, _, P),
    ROW(M, _, _, _, _, _, _, S),
    ROW(M, _, _, _, _, _, _, S),
    ROW(M, L, L, _, _, _, P, S),
    PAIR(P, P), AT(4, TURN_RIGHT),
    PAIR(M, L), AT(1, TURN_UP),
    PAIR(P, S), AT(6, TURN_DOWN),
    /* 23: three pairs, one long chain */
    PAGE(4, 3),
    ROW(X, _, R, _, _, _, _, P),
    ROW(M, _, R, X, _, _, _, S),
    ROW(L, _, M, R, _, _, _, S),
    ROW(L, L, M, R, _, _, P, S),
    PAIR(P, P), AT(4, TURN_RIGHT),
    PAIR(L, M), AT(1, TURN_UP),
    PAIR(S, P), AT(6, TURN_UP),
    /* 24: five */
    PAGE(4, 1),
    ROW(_, _, R, S, P, _, _, _),
    ROW(M, _, R, S, P, _, _, _),
    ROW(L, _, M, R, S, P, X, _),
    ROW(L, L, M, R, S, P, X, _),
    PAIR(L, M), AT(1, TURN_UP),
    0, /* the end: a header with no rows and no pairs */
};
