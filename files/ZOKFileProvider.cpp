#include "ZOKFileProvider.h"

int ZOKFileProvider::ComparePos(unsigned p, const ZOKSortableItem* pivot) const {
    return CompareFunc(GetItem(GetItem(p)->index), pivot);
}

// Quicksort with the last element as pivot, swapping only index fields. It recurses into the smaller part and
// loops on the larger one, so input already in order costs log n stack frames, not n; the order is the same.
void ZOKFileProvider::QuickSort(unsigned loU, unsigned hiU) {
    long lo = loU, hi = hiU;
    while (hi > lo) {
        const ZOKSortableItem* pivot = GetItem(GetItem((unsigned)hi)->index);
        long i = lo, j = hi;
        for (;;) {
            --j;
            while (i < hi && ComparePos((unsigned)i, pivot) < 0)
                ++i;
            while (j >= 1 && ComparePos((unsigned)j, pivot) > 0)
                --j;
            if (i >= j) break;
            ZOKSortableItem* a = GetItem((unsigned)i);
            ZOKSortableItem* b = GetItem((unsigned)j);
            unsigned t = a->index;
            a->index = b->index;
            b->index = t;
            ++i;
        }
        ZOKSortableItem* a = GetItem((unsigned)i);
        ZOKSortableItem* b = GetItem((unsigned)hi);
        unsigned t = a->index;
        a->index = b->index;
        b->index = t;
        if (i - lo < hi - i) {
            if (i - 1 > lo) QuickSort((unsigned)lo, (unsigned)(i - 1));
            lo = i + 1;
        } else {
            if (hi > i + 1) QuickSort((unsigned)(i + 1), (unsigned)hi);
            hi = i - 1;
        }
    }
}

void ZOKFileProvider::Sort(int mode) {
    unsigned n = NbFiles();
    for (unsigned i = 0; i < n; ++i)
        GetItem(i)->index = i;
    key = (unsigned char)(mode & 7);
    if (key == 0) return;
    dirsFirst = (mode & SORT_DIRSFIRST) ? 1 : 0;
    reverse = (mode & SORT_REVERSE) ? 1 : 0;
    caseSens = (mode & SORT_CASE) ? 1 : 0;
    if (n > 1) QuickSort(0, n - 1);
}
