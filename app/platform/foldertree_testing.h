#ifndef FOLDERTREE_TESTING_H
#define FOLDERTREE_TESTING_H

// For tests only: how the folder trees behave on file systems the test machine lacks.

namespace foldertree {

// swapFolders acts as on a file system without the exchange, calls pBeforeSwap just before
// its first rename and pBetweenRenames between its two renames. Null and false restore the
// normal swap.
void setSwapSeam(bool bRefuseExchange, void (*pBetweenRenames)() = nullptr,
                 void (*pBeforeSwap)() = nullptr);

// moveWithoutReplacing acts as on a file system with neither hard links nor a rename that
// refuses to replace.
void setLinkSeam(bool bNoLinks);

} // namespace foldertree

#endif // FOLDERTREE_TESTING_H
