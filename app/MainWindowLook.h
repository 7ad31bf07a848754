#pragma once

namespace numbrel {

class TForm1;

// The main window's look: the fonts and colours of its controls as the layout gives them
// (navy texts, the yellow selection box and grid, the green result fields), and the face
// colour they stand on.
void ApplyMainWindowLook(TForm1& window);

// The navy texts stand on the window's face colour. A dark theme's face would swallow them, so
// there the window takes a light desktop's face with the text and shading colours that go with
// it; a light theme's own colours stay. Called again whenever the desktop's theme changes.
void FitFaceColour(TForm1& window);

} // namespace numbrel
