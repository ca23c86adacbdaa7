#pragma once
// The program speaks Chinese throughout: Qt's own texts (standard buttons, the edit boxes'
// context menus) come from Qt's Chinese translations when they are installed.

namespace Translations {

// Installs Qt's Chinese translations into the running application; returns false when they
// are not installed (Qt's English texts then remain).
bool InstallChinese();

} // namespace Translations
