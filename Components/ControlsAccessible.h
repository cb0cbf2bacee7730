#pragma once
// What a screen reader learns of the skinned controls (over AT-SPI on Linux): an image button
// is a push button that can be pressed, a label is a label (or what its owner made it: a
// status bar, a button), a progress bar tells its value. Names are the controls' accessible
// names, a label's its caption when it has none. Installed once for the application.

void InstallControlsAccessible();
