#pragma once

#include <QString>

#include <array>

class AppLocalizations;

// The levels of the name-tap pastime on the about page. Level L is reached at
// kThresholds[L] taps; 0 taps is level 0 and 1450 taps or more the top level.
namespace EasterEggLevels {

inline constexpr int kTopLevel = 15;
inline constexpr int kMessageCount = 20;
inline constexpr std::array<int, kTopLevel + 1> kThresholds{0,   1,   5,   15,  30,  60,   100,  180,
                                                            280, 390, 600, 700, 860, 1000, 1100, 1450};

// The highest level whose threshold count reaches (0 for counts below 1).
int levelFor(int count);
// Taps still needed for the next level; 0 at the top level.
int tapsToNext(int count);
// How far count is from its level's threshold to the next one, 0..1; 1 at the top level.
double progressFor(int count);

// "Easter Egg Level 3 （Name Poker）": the level label, the number and the level's name.
QString levelTitle(const AppLocalizations& l10n, int level);
// The display name of a level from 1 to kTopLevel; empty otherwise.
QString levelName(const AppLocalizations& l10n, int level);
// One of the kMessageCount name-tap messages, by index from 0; empty outside.
QString tapMessage(const AppLocalizations& l10n, int index);

} // namespace EasterEggLevels
