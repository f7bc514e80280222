// The moving case of the processor benchmark: a stage filled with the first form's colour, with a
// square that moves one step each frame, so that every frame is a new picture.
import flash.display.Sprite;
import flash.events.Event;

class Moving extends Sprite {
    static function main() {
        var stage = new Sprite();
        stage.graphics.beginFill(0x2a905a);
        stage.graphics.drawRect(0, 0, 800, 600);
        stage.graphics.endFill();
        flash.Lib.current.addChild(stage);
        var square = new Sprite();
        square.graphics.beginFill(0xf0e040);
        square.graphics.drawRect(0, 0, 40, 40);
        square.graphics.endFill();
        square.y = 300;
        flash.Lib.current.addChild(square);
        var step = 0;
        square.addEventListener(Event.ENTER_FRAME, function(_) {
            step = (step + 4) % 760;
            square.x = step;
        });
    }
}
