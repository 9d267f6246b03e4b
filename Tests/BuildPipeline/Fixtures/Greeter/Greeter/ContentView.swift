import SwiftUI

struct ContentView: View {
    let name = "world"

    var body: some View {
        VStack {
            Text("Hello, \(name)!")
            Text("Welcome")
        }
        .onAppear {
            print("Content appeared")
        }
    }
}
