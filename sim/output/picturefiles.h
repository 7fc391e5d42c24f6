#pragma once
// The pictures of a run (a series' pictures, the material maps, saveBMP)
// reach their files through the run's door (outputdoor.h), as a BMP.
#include "kimage.h"
#include "kstring.h"
#include "outputdoor.h"
#include "simmodeldata.h"

outputresult WritePictureFile(const kimage& image, const kstring& name, const outputrules& rules,
                              bool inbackground = false);

// A picture of the run's own (a series' picture, a material map), written
// on the run's thread; one that was not is named in model.unwritten.
bool WriteRunPicture(simmodeldata& model, const kimage& image, const kstring& name);
