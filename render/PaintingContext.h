#pragma once
// What drawing text needs: Qt measures and draws glyphs only once a QGuiApplication exists.
// A program without windows (the command line) makes one here on the offscreen platform,
// which needs no display, so pictures can be drawn over SSH, in a batch job or in CI.

#include <memory>

class QGuiApplication;

class CPaintingContext
{
public:
    // Makes an application on the offscreen platform unless the program already has one
    // (the desktop program, a test). Call on the main thread, before any picture is drawn.
    CPaintingContext();
    ~CPaintingContext();
    CPaintingContext(const CPaintingContext&) = delete;
    CPaintingContext& operator=(const CPaintingContext&) = delete;

private:
    std::unique_ptr<QGuiApplication> m_pApplication; // only when made here
};
