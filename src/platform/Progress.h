// How long work reports to whoever watches it: the progress window, a terminal line, or nobody in tests.
#pragma once

#include <QString>

class TProgressSink {
public:
    virtual ~TProgressSink() = default;
    virtual void SetMaximum(int maximum) = 0;
    virtual void SetPosition(int position) = 0;
    // The name of the item being worked on ("Обрабатываю: " + name in the window).
    virtual void SetItem(const QString& name) = 0;
    // True once the user asked to stop; the work finishes its current item and ends.
    virtual bool Stopped() const = 0;
};

// Reports nowhere and never stops.
class TNullProgress final : public TProgressSink {
public:
    void SetMaximum(int) override {}
    void SetPosition(int) override {}
    void SetItem(const QString&) override {}
    bool Stopped() const override { return false; }
};
