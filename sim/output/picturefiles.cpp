/*
 * Writes a picture as a BMP through WriteWholeOutput. For the run's own pictures, it also notes
 * any failure, with its text, in model.unwritten.
 */
#include "picturefiles.h"

#include "kimagefile.h"

outputresult WritePictureFile(const kimage& image, const kstring& name, const outputrules& rules,
                              bool inbackground) {
  return WriteWholeOutput(
      name, rules, [&image](FILE* file) { return WriteImageBmp(image, file); }, inbackground);
}

bool WriteRunPicture(simmodeldata& model, const kimage& image, const kstring& name) {
  const outputresult saved = WritePictureFile(image, name, model.OutputRules());
  if (!saved.written) model.unwritten.Add(name, OutputFailureText(saved));
  return saved.written;
}
