#pragma once
// The floor and the field of grass under the swarm: two models placed as their files have them,
// held by slot index in the model manager.

#include <cstdint>

class Engine;

class Meadow {
public:
    Meadow();

    // Scene init, after the swarm: loads the floor (no flags) and the grass (unlit, drawn sorted
    // face by face without depth test or writes, swaying at 0.1 key frames a second and leaning
    // in a breeze of gusts and flutter that the model manager runs over it). A missing
    // file stands as the model manager's cube.
    void init(Engine& engine);
    // Scene release, first of all: frees the floor's slot, then the grass's. Safe before init
    // and twice.
    void release();

    int32_t floorSlot;
    int32_t grassSlot;

private:
    Engine* engine;
};
