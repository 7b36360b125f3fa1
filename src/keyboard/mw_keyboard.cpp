// The piano keyboards: KeyPush, the one way the program sounds a key of the score player.
//
// For now KeyPush only sounds the key; drawing it lit or unlit on the on-screen piano comes
// with the piano itself.

#include "app/mw.h"

void MW::KeyPush(int key, int velocity)
{
    if (NotePlayer *player = NP(1))
        player->PlayNote(key, velocity);
}
