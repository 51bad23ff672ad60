#pragma once
// The client's images (":/images/images/*.png", ":/images/images/Logo.bmp" and
// ":/images/resources/logo.svg") live in a static library: a program registers them explicitly,
// since the linker drops a static library's resource initialiser that nothing refers to.
void registerClientResources();
void unregisterClientResources();
