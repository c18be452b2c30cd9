// Genre references of the "TCON" frame ("(17)", "(17)Rock", "17", "(RX)", "(CR)") turned into names.
#pragma once

#include <QString>

// Each value of Text (values separated by CR LF) with its references replaced by the genre names; a
// refinement equal to the name it follows is dropped. Values joined again by CR LF.
QString ResolveID3Genres(const QString& text);
