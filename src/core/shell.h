#pragma once

#include "core/context.h"

class QWidget;

namespace qvx {

// What the windows need of the program's frame, which lives above them. The
// frame implements it; a window reaches it through its Context and works
// without one (a test, a command-line tool), placed where the window system
// puts it.
class Shell
{
public:
    virtual ~Shell() = default;
    // Centres a window on its screen.
    virtual void CenterForm(QWidget *window) = 0;
};

// Centres window through the context's frame, when there is one.
inline void CenterForm(const Context &ctx, QWidget *window)
{
    if (ctx.shell)
        ctx.shell->CenterForm(window);
}

} // namespace qvx
