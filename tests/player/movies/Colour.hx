// Fills its stage with one colour and does nothing else: the picture shows the movie played.
import flash.display.Sprite;

class Colour extends Sprite {
    static function main() {
        var movie = new Colour();
        movie.graphics.beginFill(0xc03020);
        movie.graphics.drawRect(0, 0, 200, 150);
        movie.graphics.endFill();
        flash.Lib.current.addChild(movie);
    }
}
