#pragma once

// Names, icon, accessibility and Qt's own translations of the program, for the entry program
// and the tests. Needs the application object.
void configureApplication();
