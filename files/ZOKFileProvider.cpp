#include "ZOKFileProvider.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "ZOKFileUtils.h"

namespace {

int CompareText(const char* a, const char* b, bool cs) {
    return cs ? strcmp(a, b) : strcasecmp(a, b);
}

int Order(unsigned a, unsigned b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int ZOKFileProvider::CompareByKey(const char* nameA, unsigned sizeA, unsigned dateA, const char* nameB,
                                  unsigned sizeB, unsigned dateB) const {
    bool cs = caseSens != 0;
    int r = 0;
    // Plain comparisons: differences wrap for values 2^31 apart and would make the order inconsistent.
    switch (key) {
        case SORT_SIZE:
            r = Order(sizeA, sizeB);
            break;
        case SORT_DATE:
            r = Order(dateA, dateB);
            break;
        case SORT_EXT: {
            const char* ea = ZOKFileUtils::FileExtension(nameA);
            const char* eb = ZOKFileUtils::FileExtension(nameB);
            if (ea && eb)
                r = CompareText(ea, eb, cs);
            else if (ea || eb)
                r = ea ? 1 : -1;
            break;
        }
        default:
            break;
    }
    if (r == 0) r = CompareText(nameA, nameB, cs);
    return reverse ? -r : r;
}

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
    if (n < 2) return;
    // When no two entries compare equal the sorted order is unique, so any sort gives the quicksort's result;
    // an n log n sort then spares the quicksort its quadratic time on lists already in order (archives are often
    // stored by name). Only lists with ties need the quicksort itself, whose order among equals is the defined one.
    unsigned* perm = new (std::nothrow) unsigned[n];
    if (perm) {
        for (unsigned i = 0; i < n; ++i)
            perm[i] = i;
        std::sort(perm, perm + n,
                  [this](unsigned a, unsigned b) { return CompareFunc(GetItem(a), GetItem(b)) < 0; });
        bool ties = false;
        for (unsigned k = 1; k < n && !ties; ++k)
            ties = CompareFunc(GetItem(perm[k - 1]), GetItem(perm[k])) == 0;
        if (!ties)
            for (unsigned k = 0; k < n; ++k)
                GetItem(k)->index = perm[k];
        delete[] perm;
        if (!ties) return;
    }
    QuickSort(0, n - 1);
}
