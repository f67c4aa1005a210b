#ifndef SONQUILLRESOURCES_H
#define SONQUILLRESOURCES_H

// Registers the collections res and profiles with Qt's resource system. Safe to call more
// than once; every ":/" path works once it has run.
void sonquillInitResources();

#endif // SONQUILLRESOURCES_H
