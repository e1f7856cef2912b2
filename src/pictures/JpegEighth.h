#pragma once

#include <QByteArray>
#include <QImage>

namespace cdk::pictures {

// Decodes a baseline JPEG (8-bit samples, Huffman coding, grey or YCbCr, one scan) at an eighth of
// its size in each direction, from each block's average alone: what the JPEG decoder's own 1/8
// scaling gives, without working out the other 63 coefficients of every block, which it must still
// take apart to find where the next block begins. That taking apart is most of the cost of a
// thumbnail, and skipping the coefficients by whole table entries makes it several times cheaper.
//
// Gives a null image for anything else (progressive, arithmetic coding, CMYK, RGB, several scans)
// and for any file whose data is damaged or cut short, so that the caller hands the file to the full
// decoder, which reads those and says what is wrong. The orientation tag is not applied. The result
// is `ceil(width / 8)` × `ceil(height / 8)` pixels, grey (Format_Grayscale8) or RGB32.
QImage DecodeJpegEighth(const QByteArray &jpeg);

} // namespace cdk::pictures
