#pragma once

// Makes the Tahoma faces of Debian's fonts-wine usable: that package installs
// them outside fontconfig's folders, so they are added to this program alone.
void registerWindowsFonts();
