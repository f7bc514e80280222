# Prints the DefineShape fields that yaswfp decodes bit by bit, one shape a line:
#   python3 swfshape.py MOVIE
# yaswfp reads neither DefineBitsJPEG2 with its FF D9 FF D8 prefix nor DefineBitsLossless2; only
# the shapes are taken from it.
import sys

from yaswfp import swfparser

parser = swfparser.SWFParser(open(sys.argv[1], "rb"))
for tag in parser.tags:
    if type(tag).__name__ != "DefineShape":
        continue
    shapes = tag.Shapes
    fills = shapes.FillStyles.FillStyles
    parts = ["id %d bounds %s" % (tag.ShapeId, ",".join(str(v) for v in tag.ShapeBounds))]
    parts.append("fills %d" % shapes.FillStyles.FillStyleCount)
    for fill in fills:
        m = fill.BitmapMatrix
        parts.append("type %d bitmap %d scalebits %d scale %d,%d translatebits %d translate %d,%d" % (
            fill.FillStyleType, fill.BitmapId, m.NScaleBits, m.ScaleX, m.ScaleY, m.NTranslateBits, m.TranslateX, m.TranslateY))
    parts.append("lines %d fillbits %d linebits %d" % (shapes.LineStyles.LineStyleCount, shapes.NumFillBits, shapes.NumlineBits))
    for record in shapes.ShapeRecords:
        name = type(record).__name__
        if name == "StyleChangeRecord":
            parts.append("change line %d fill1 %d fill0 %d move %d bits %d to %d,%d fill %d" % (
                record.StateLineStyle, record.StateFillStyle1, record.StateFillStyle0, record.StateMoveTo,
                record.MoveBits, record.MoveDeltaX, record.MoveDeltaY, record.FillStyle1))
        elif name == "StraightEdgeRecord":
            delta = record.DeltaY if record.VertLineFlag else record.DeltaX
            parts.append("edge %s bits %d %d" % ("v" if record.VertLineFlag else "h", record.NumBits + 2, delta))
        else:
            parts.append(name)
    print("; ".join(parts))
