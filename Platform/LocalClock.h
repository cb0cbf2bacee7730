#pragma once
// The time of the player's own day.

// The minute of the local day, 0 (midnight) to 1439.
int LocalMinuteOfDay();
