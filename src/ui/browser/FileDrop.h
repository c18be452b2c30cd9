// Drops from other programs: what they carry is copied (or linked), never moved.
#pragma once

class QDropEvent;

// Accepts Event (a drag entering or moving, or the drop) as a copy, or as a link when the source offers no
// copy; ignores it when the source offers neither. A source told "moved" may delete its files, so the
// action it proposes is never taken as it stands. True when accepted.
bool AcceptCopyDrop(QDropEvent* event);
