// fpc's messages that point into the model frame, said against the model's
// include instead: the student never opened the frame and cannot mend it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::models {

// The file name that the frame includes ("{$I signal.inc}"), or empty.
std::string included_name(std::string_view frame_source);

// The listing with every error that fpc placed in the frame after its include
// directive said against the include, with what to do: the model's function
// has no final "end;" (or its text runs on into the frame), one of its names
// is already a name of the frame, or it does not define SIGNALF as the frame
// calls it. Such errors that follow from an earlier one are left out. A name
// of the model that the frame already has (its program name, TA, a routine),
// wherever fpc found the clash, is said in one sentence for all such names,
// as the listing's last line (the error window shows the last rows), and the
// errors on the model's lines that use such a name follow from it and are
// left out. Other lines that point into the include, or into the frame before
// the directive, and warnings stay as they are. A model that is a formula
// with no function around it ("SIGNALF := cos(t);", as in Octave) gets one
// sentence that a model is a function, and the function's form around the
// formula, in place of all of fpc's messages.
std::vector<std::string> point_into_include(const std::vector<std::string>& listing, std::string_view frame_name,
                                            std::string_view frame_source, std::string_view include_source);

}  // namespace qv::models
